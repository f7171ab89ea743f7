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
        vnextPanel: {
          authorizationRevokeFailed: '授权没有成功收回，请重试。',
          taskOperationFailed: '任务操作没有保存成功，请重试。',
          pendingConfirmationNoLongerAwaiting: '这份生成确认已被其他操作处理，不会重复提交。界面已刷新，请查看当前任务状态。',
          pendingConfirmationNotSaved: '本次确认没有成功保存，因此没有提交生成任务。请稍后重试；系统不会在未保存确认的情况下提交。',
          confirmedActionPriceChanged: '确认已保存，但平台当前报价已变化，因此没有按旧报价提交。请重新准备确认卡并核对新报价。',
          confirmedActionPriceUnavailable: '确认已保存，但当前无法重新核对平台报价，因此没有提交。请稍后重新准备确认卡并核对报价。',
          confirmedActionExecutionEntryUnavailable: '确认已保存。这个产品能力仍受支持，但当前没有可用的执行入口，所以没有提交或改动画布。请查看执行记录后稍后再试。',
          confirmedActionNeedsFreshDecision: '确认后发现原目标或对象已经变化，因此没有按旧决定继续执行。请核对当前内容后重新决定下一步。',
          confirmedActionSystemContinuing: '确认已保存，但系统发现了可恢复的内部状态问题，因此没有重复提交。系统会先刷新当前事实，再规划安全的下一步。',
          confirmedActionDegradedDelivery: '确认已保存，但后续服务暂时不可用，因此没有重复提交。请查看执行记录，并在服务恢复后再尝试。',
          confirmedActionFollowUpFailed: '确认已保存，但提交后的处理没有完成。系统不会重复提交；请查看执行记录后再决定下一步。',
        },
        vnextConfirmation: { approvedMessage: '我已确认执行这项提议的操作。' },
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
