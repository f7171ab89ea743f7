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
