// The production documents' and their nodes' texts, in Chinese.
import { mergeTables } from '../../shell/i18n/tables';
import { productionCardsZh } from './cardsZh';
import { productionWorkbenchZh } from './workbenchZh';

const base = {
  node: {
    creativeDocument: {
      defaultTitle: '文稿',
      defaultSectionTitle: '章节标题 {{number}}',
      template: {
        freeform: '自由整理',
        'creative-brief': '创作要求',
        'literary-script': '故事脚本',
        'shot-script': '镜头内容',
        'story-bible': '角色与世界',
        'handoff-package': '交付清单',
      },
    },
    text: {
      status: { working: '编辑中', sealed: '已引用' },
      transmitModeTransmit: '传递',
      transmitModePreview: '预览',
      transmitModeHint: '传递模式：作为生成节点的输入参与推理；预览模式：仅供查看，不参与推理',
    },
    storyboard: {
      emptyFrame: "空分镜",
      editFrame: "编辑此分镜",
      replaceFromInput: "替换为输入图片",
      frameDescriptionPlaceholder: "分镜 {{index}} 描述",
      noInputImages: "暂无输入图片",
      exportSettings: "导出设置",
      gridFormat: "{{rows}} 行 × {{cols}} 列（{{total}} 帧）",
      packing: "正在打包...",
      packDownload: "逐帧下载",
      exporting: "导出中...",
      mergeFrames: "合并分镜",
      showFrameIndex: "显示分镜序号",
      showFrameNote: "显示分镜描述",
      imageFit: "图片填充方式",
      imageFitCover: "裁切铺满",
      imageFitContain: "完整显示",
      frameIndexPrefix: "序号前缀",
      notePlacement: "描述位置",
      notePlacementOverlay: "叠加在图片上",
      notePlacementBottom: "放在图片下方",
      cellGap: "格子间距",
      fontSize: "字号",
      backgroundColor: "背景颜色",
      textColor: "文字颜色",
      exportComplete: "导出完成",
      exportPathLabel: "保存位置：",
      openFolder: "打开文件夹",
    },
    textAnnotation: {
      empty: '空文本',
      placeholder: '输入 Markdown 文本，取消选中后渲染显示',
    },
    production: {
      shotStatus: {
        draft: '草稿',
        ready: '待生成',
        generating: '生成中',
        review: '待检阅',
        accepted: '已通过',
        'needs-rework': '需返工',
      },
    },
  },
};

export const productionZh = mergeTables(mergeTables(mergeTables({}, base), productionCardsZh), productionWorkbenchZh);
