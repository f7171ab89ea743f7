// Chinese texts of the agent panel.
import type { TextTable } from '../../shell/i18n';

export const agentZh: TextTable = {
  zezazeAgent: {
    v2: {
      timeline: {
        reviewedSkills: {
          open: '技能库',
          title: '已审核技能（实验性）',
          safetyNote: '只导入固定到确切 Git 提交的公开 Markdown，仅作只读参考。不运行脚本、不安装依赖、不授予工具权限。',
          loadFailed: '无法加载已审核技能，请重试。',
          saveFailed: '无法保存已审核技能，请重试。',
          importTitle: '从 GitHub 导入待审核技能',
          sourceUrl: 'GitHub Markdown 文件地址（blob 地址）',
          commit: 'Git 提交哈希',
          license: '许可证',
          importAction: '导入以审核',
          pendingReview: '待审核（{{count}}）',
          enabled: '已启用（{{count}}）',
          history: '历史版本（{{count}}）',
          scope: '这个方法适合哪些任务？',
          scopeRequired: '请说明这个方法适合的任务。',
          approveReadOnly: '批准并以只读方式启用',
          disable: '停用',
          restore: '恢复此版本',
          defaultInputContract: '仅使用当前任务已提供且允许读取的上下文',
          defaultOutputContract: '输出可检查的建议、步骤或质量判断',
          defaultRequiredContext: '使用前必须具备与适用范围相关的任务上下文',
          defaultQualityCheck: '结果必须符合当前项目约束，并明确说明不确定之处',
        },
        vnextTimeline: {
          streamThinking: '正在思考',
          streamThinkingProcess: '思考过程',
          streamCallingTool: '正在调用工具：{{name}}',
          streamCalledTool: '已调用工具：{{name}}',
          streamCancelled: '流式显示已取消，最终结果以回合结论为准。',
          streamInterrupted: '流式显示已中断并自动恢复，最终结果以回合结论为准。',
          streamFailed: '流式显示失败，未能自动恢复。',
        },
      },
    },
  },
};
