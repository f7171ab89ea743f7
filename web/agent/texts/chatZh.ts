// 与对话共用的输入框文字：附件、大编辑框和发送控制。
import type { TextTable } from '../../shell/i18n';

export const agentChatZh: TextTable = {
  chat: {
    stop: '停止',
    expand: {
      title: '编辑消息',
      open: '展开编辑框',
      close: '关闭编辑框',
      cancel: '取消',
      hint: 'Ctrl+Enter 或 Cmd+Enter 发送，Esc 关闭',
    },
    feature: {
      attachImage: '添加图片',
      attachFile: '添加文件',
    },
    attachment: {
      remove: '移除附件',
      preview: '预览图片',
      previewNamed: '预览“{{name}}”',
      unnamed: '未命名附件',
      type: {
        pdf: 'PDF',
        word: 'Word',
        excel: 'Excel',
        powerpoint: 'PowerPoint',
        text: '文本',
        markdown: 'Markdown',
        other: '文档',
      },
      limit: {
        summary: '每条消息最多 {{total}} 个附件：{{images}} 张图片、{{documents}} 个文档',
        reached: '附件数量已达上限',
        error: {
          unsupported: '“{{name}}”不受当前模型支持',
          duplicate: '“{{name}}”已添加，请勿重复上传',
          'total-count': '附件总数最多为 6 个',
          'image-count': '每条消息最多上传 4 张图片',
          'document-count': '每条消息最多上传 3 个文档',
          'image-too-large': '图片“{{name}}”超过 20MB',
          'processed-image-too-large': '图片“{{name}}”压缩后仍超过 3MB',
          'document-too-large': '文档“{{name}}”超过 8MB',
          'text-too-large': '文本“{{name}}”超过 512KB',
          'total-size': '本条消息的附件总大小不能超过 25MB',
          'processing-failed': '无法处理附件“{{name}}”',
        },
      },
    },
  },
};
