// English texts of the shell's own keys (and the few keys of other groups the
// shell shows). Other groups are filled by the features that own them.
import type { TextTable } from '../types';

export const shellEn: TextTable = {
  app: { title: 'Vellumora Vurevo', subtitle: 'AI image & canvas workspace' },
  common: {
    refresh: 'Refresh',
    save: 'Save',
    saved: 'Saved',
    cancel: 'Cancel',
    confirm: 'Confirm',
    delete: 'Delete',
    edit: 'Edit',
    close: 'Close',
    loading: 'Loading...',
    error: 'Error',
    success: 'Success',
    saving: 'Saving...',
    customColor: 'Custom Color',
    recentColors: 'Recent',
    browse: 'Browse',
    retry: 'Retry',
    copy: 'Copy',
    send: 'Send',
  },
  theme: { dark: 'Dark', light: 'Light', switchToLight: 'Switch to light mode', switchToDark: 'Switch to dark mode' },
  titleBar: {
    back: 'Back',
    switchToEnglish: 'English',
    switchToChinese: '中文',
    minimize: 'Minimize',
    maximize: 'Maximize',
    close: 'Close',
  },
  zezaze: { shortcuts: { buttonTitle: 'Shortcut Reference (⌨)', sidebarLabel: 'Shortcuts' } },
  markdown: { picture: 'Image “{{name}}” from {{host}}', pictureUntitled: 'Image from {{host}}', pictureOpen: 'Open in the browser: {{url}}' },
  nodeToolbar: { copied: 'Copied' },
  errorHints: {
    ai: {
      insufficientBalance:
        'The account balance is insufficient and this model needs to reserve generation credits before starting. Please recharge, lower the resolution or duration, or choose the Mini/Fast version.',
      noAvailableChannel:
        'This model currently has no available generation channel. The task was not submitted and the canvas was not changed. Try again later or choose another model; if multiple models show this, the provider usually needs to restore or configure a channel.',
      providerWorkspaceInvalid:
        'The provider workspace or region configuration is invalid, so the task was not submitted. Check the Workspace ID and region in Settings, then test the connection again.',
      apiKeyInvalid:
        'The API key is invalid, expired, or not authorized for this service. Please check the active Quorin API key in Settings and try again.',
      rateLimit:
        'Requests are being sent too frequently, so the platform temporarily limited this generation. Please wait a moment and try again.',
      networkTimeout:
        'The request timed out. The network may be unstable or the platform may be responding slowly. Please check the connection and try again.',
      networkConnection:
        'Could not connect to the AI service, so the generation task was not submitted. Please check your network, proxy, or firewall settings and try again later.',
      serviceUnavailable:
        'The AI service is temporarily unavailable or its gateway returned an abnormal response, so the generation task was not submitted. Please try again later; if it keeps failing, contact support or the developer.',
      parameterValidation:
        'The model parameters do not match the platform requirements. Please check the model, generation mode, resolution, duration, and reference media count before retrying.',
      contentPolicy:
        'The generation was blocked by the platform safety policy. Please adjust the prompt or reference media and try again.',
      assetUploadFailed:
        'The reference media could not be uploaded or saved. Please make sure the file can be read, uses a supported format, and re-upload it if needed.',
      taskNotFound:
        'The generation task was not found. It may have expired or may not have been created successfully. Please start the generation again.',
    },
  },
  project: {
    newProjectTitle: 'New Project',
    openingProject: 'Opening project',
    preparingZezaze: 'Preparing canvas',
    namePlaceholder: 'Enter project name',
    create: 'New Project',
    empty: 'No Projects',
    emptyHint: 'Use New project on the welcome screen to create your first canvas.',
  },
  settings: {
    title: 'Settings',
    missingAnyApiKeyMessage: 'You have not configured any API keys yet. Please open Settings to configure one.',
    openProvidersSettings: 'Open Settings',
  },
  update: {
    dialogTitle: 'Update Available',
    dialogDescription: 'A new version is available. Do you want to update now?',
    goToManualDownload: 'Manual Download',
    updateNow: 'Update Now',
    downloading: 'Downloading...',
    versionLine: 'Current: {{currentVersion}}, Latest: {{latestVersion}}',
    ignoreRule: 'Ignore reminder rule',
    ignoreTodayVersion: 'Do not remind this version today',
    ignoreThisVersionForever: 'Never remind this version',
    ignoreAllForever: 'Never remind updates',
    applyIgnore: 'Apply ignore',
    downloadProgressIndeterminate: 'Downloading update package...',
    downloadProgressPercent: 'Downloading update package: {{percent}}%',
    downloadFinished: 'Update package downloaded. Starting installer...',
    installTriggered: 'The installer has been started. If the app does not restart automatically, close and reopen it.',
    updateFailed: 'Update failed: {{error}}',
    manualDownloadUnavailable: 'Could not build a concrete installer download URL. Please try again later.',
    manualDownloadOpenFailed: 'Failed to open download URL: {{error}}',
    failure: {
      expired: 'This update is no longer available. Please check for updates again.',
      signature: 'The update package failed its signature check, so it was not installed.',
      download: 'The update package could not be downloaded. Check the network and try again.',
      install: 'The update could not be written. Check the permissions of the folder the app is in.',
      manifest: 'The update information could not be fetched. Please try again later.',
    },
  },
  appError: {
    title: 'Application Error',
    description:
      'The application encountered an unexpected error. You can try reloading the application to recover.',
    reload: 'Reload Application',
    copyReport: 'Copy error report',
    copied: 'Copied',
    showDetails: 'Show error details',
    hideDetails: 'Hide error details',
    errorStack: 'Error stack',
  },
  mediaFile: {
    invalidImage: '"{{name}}" is not a valid image file',
    invalidVideo: '"{{name}}" is not a valid video file',
    invalidAudio: '"{{name}}" is not a valid audio file',
    empty: '"{{name}}" is empty',
  },
  errorDialog: { detailsTitle: 'Error details', copyReport: 'Copy error report' },
  myAssets: { title: 'My Assets' },
  sidebar: {
    myProjects: 'My Projects',
    usageStats: 'Usage Stats',
    storage: 'Storage',
    collapse: 'Collapse Sidebar',
    expand: 'Expand Sidebar',
    panel: { expandWorkspace: 'Expand to Half Screen', restoreStandard: 'Restore Standard Width' },
  },
  generationHistory: { title: 'Generation History' },
  zezazeAgent: { v2: { title: 'Agent' } },
  webNavigation: {
    title: 'Web Navigation',
    hint: 'Click a site below to open it in your browser. Click arrows to reorder.',
    footer: 'Links maintained by community. Report broken links.',
    moveUp: 'Move up',
    moveDown: 'Move down',
    site: {
      quorin: 'Quorin AI Platform, all-in-one AI creation',
      deepseek: 'Free AI chat with deep reasoning',
      doubao: 'ByteDance AI assistant, multimodal creation',
      qianwen: 'Alibaba Qwen, chat & AI image generation',
      jimeng: 'ByteDance AI image & video generation',
      kling: 'Kuaishou AI video generation',
      hailuo: 'MiniMax AI assistant, video & voice',
      vidu: 'Shengshu Tech AI video generation',
      chatglm: 'Zhipu AI chat assistant',
      kimi: 'Moonshot long-context AI assistant',
      wanxiang: 'Alibaba AI image generation',
      wenxin: 'Baidu Wenxin Yiyan, multimodal AI assistant',
      xinghuo: 'iFLYTEK Spark cognitive model',
      yuanbao: 'Yuanbao AI, image generation',
      wuxiang: 'Wuxiang AI, image generation',
    },
  },
};
