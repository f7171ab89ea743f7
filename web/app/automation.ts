// Entry for automation: the end-to-end tests import /assets/automation.js in
// the running page to drive the same stores the interface uses.
export { mountedFlow, useProjectStore, useZezazeStore } from '../zezaze';
export { chatCommands, listenAgentStream } from '../shell/host/chat';
export { generationRunners, imageResourceManager } from '../generation';
export { director3dAutomation } from '../tools';
export { useSettingsStore } from '../settingsStore';
