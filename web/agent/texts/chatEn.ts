// English texts of the composer shared with chat: attachments, the larger editor and the send controls.
import type { TextTable } from '../../shell/i18n';

export const agentChatEn: TextTable = {
  chat: {
    stop: 'Stop',
    expand: {
      title: 'Edit message',
      open: 'Expand editor',
      close: 'Close editor',
      cancel: 'Cancel',
      hint: 'Ctrl+Enter or Cmd+Enter to send, Esc to close',
    },
    feature: {
      attachImage: 'Attach Image',
      attachFile: 'Attach File',
    },
    attachment: {
      remove: 'Remove attachment',
      preview: 'Preview image',
      previewNamed: 'Preview “{{name}}”',
      unnamed: 'Unnamed attachment',
      type: {
        pdf: 'PDF',
        word: 'Word',
        excel: 'Excel',
        powerpoint: 'PowerPoint',
        text: 'Text',
        markdown: 'Markdown',
        other: 'Document',
      },
      limit: {
        summary: 'Up to {{total}} attachments per message: {{images}} images and {{documents}} documents',
        reached: 'Attachment limit reached',
        error: {
          unsupported: '“{{name}}” is not supported by the current model',
          duplicate: '“{{name}}” has already been attached',
          'total-count': 'A message can contain up to 6 attachments',
          'image-count': 'A message can contain up to 4 images',
          'document-count': 'A message can contain up to 3 documents',
          'image-too-large': 'Image “{{name}}” exceeds 20 MB',
          'processed-image-too-large': 'Image “{{name}}” still exceeds 3 MB after compression',
          'document-too-large': 'Document “{{name}}” exceeds 8 MB',
          'text-too-large': 'Text document “{{name}}” exceeds 512 KB',
          'total-size': 'Attachments in one message cannot exceed 25 MB in total',
          'processing-failed': 'Attachment “{{name}}” could not be processed',
        },
      },
    },
  },
};
