// Every feature's share of the string tables. A feature adds its part here.
import { agentEn } from './agent/texts/en';
import { agentZh } from './agent/texts/zh';
import { agentPanelEn } from './agent/texts/panelEn';
import { agentPanelZh } from './agent/texts/panelZh';
import { agentChatEn } from './agent/texts/chatEn';
import { agentChatZh } from './agent/texts/chatZh';
import { generationEn } from './generation/texts/en';
import { generationZh } from './generation/texts/zh';
import { generationNodesEn } from './generation/texts/nodesEn';
import { generationNodesZh } from './generation/texts/nodesZh';
import { settingsEn } from './settings/texts/en';
import { settingsZh } from './settings/texts/zh';
import { storageEn } from './storage/texts/en';
import { storageZh } from './storage/texts/zh';
import { shellEn } from './shell/i18n/texts/en';
import { shellZh } from './shell/i18n/texts/zh';
import type { TablePart } from './shell/i18n/types';
import { libraryEn } from './library/texts/en';
import { libraryZh } from './library/texts/zh';
import { productionEn } from './production/texts/en';
import { productionZh } from './production/texts/zh';
import { toolsEn } from './tools/texts/en';
import { toolsZh } from './tools/texts/zh';
import { zezazeEn } from './zezaze/texts/en';
import { zezazeZh } from './zezaze/texts/zh';

export const textParts: readonly TablePart[] = [
  {
    zh: shellZh,
    en: shellEn,
    completeGroups: ['app', 'common', 'markdown', 'theme', 'titleBar', 'errorHints', 'update', 'appError', 'errorDialog', 'sidebar', 'webNavigation'],
  },
  { zh: zezazeZh, en: zezazeEn, completeGroups: ['nodeToolbar', 'viewer', 'paneGroupMenu'] },
  { zh: toolsZh, en: toolsEn, completeGroups: ['tool', 'toolDialog', 'toolEditor'] },
  { zh: libraryZh, en: libraryEn, completeGroups: [] },
  { zh: generationZh, en: generationEn, completeGroups: ['generationResult'] },
  { zh: generationNodesZh, en: generationNodesEn, completeGroups: [] },
  { zh: productionZh, en: productionEn, completeGroups: [] },
  { zh: settingsZh, en: settingsEn, completeGroups: ['onboarding'] },
  { zh: storageZh, en: storageEn, completeGroups: ['storagePage'] },
  { zh: agentZh, en: agentEn, completeGroups: [] },
  { zh: agentPanelZh, en: agentPanelEn, completeGroups: [] },
  { zh: agentChatZh, en: agentChatEn, completeGroups: [] },
];
