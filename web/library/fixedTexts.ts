// Texts the library shows in Chinese whatever the interface language.
export const fixedTexts = {
  justNow: '刚刚',
  minutesAgo: '分钟前',
  hoursAgo: '小时前',
  daysAgo: '天前',
  monthsAgo: '个月前',
  durationPrefix: '时长: ',
  datePickerClear: '清除',
  datePickerConfirm: '确定',
  historyViewList: '小图',
  historyViewMedium: '中图',
  historyViewLarge: '大图',
  amountAxis: '金额(¥)',
  datePrefix: '日期: ',
  times: '次',
  noLimit: '不限制',
  viewList: '列表',
  viewSmall: '小图',
  viewLarge: '大图',
  sortByTime: '按时间',
  sortByName: '按名称',
  sortByUsage: '按使用',
  weekdays: ['周日', '周一', '周二', '周三', '周四', '周五', '周六'],
} as const;

/** The category manager and editor. */
export const categoryTexts = {
  managerTitle: '管理分类',
  customSection: '自定义分类',
  create: '新建',
  none: '暂无分类',
  edit: '编辑',
  delete: '删除',
  editTitle: '编辑分类',
  createTitle: '创建分类',
  name: '名称',
  namePlaceholder: '输入分类名称',
  icon: '图标',
  color: '颜色',
  description: '描述（可选）',
  descriptionPlaceholder: '输入分类描述',
  preview: '预览',
  previewName: '分类名称',
  save: '保存',
  saving: '保存中...',
  cancel: '取消',
  iconLabels: { user: '用户', mountain: '山', package: '包裹', star: '星星', layers: '分层', palette: '调色板', box: '盒子', sparkles: '闪光', folder: '文件夹', tag: '标签' },
} as const;

/** Labels and colours of the consumption media types. */
export const mediaTypeLabels: Record<string, string> = { image: '图片', video: '视频', music: '音乐', tts: '语音', chat: '对话' };
