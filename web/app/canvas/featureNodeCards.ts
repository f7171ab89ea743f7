// Each feature's node cards: a feature that adds node types adds its table here.
import { generationNodeCards } from '../../generation/views';
import { productionNodeCards } from '../../production/views';
import { toolNodeCards } from '../../tools';
import type { NodeCardTable } from '../../zezaze';

export const featureNodeCards: readonly NodeCardTable[] = [generationNodeCards, productionNodeCards, toolNodeCards];
