// Colours and labels the usage panel draws media types and models with.
import { mediaTypeLabels } from '../fixedTexts';

export const consumptionMediaTypes = ['image', 'video', 'music', 'tts', 'chat'] as const;
export const mediaTypeColors: Record<string, string> = { image: '#2563EB', video: '#7C3AED', music: '#DC2626', tts: '#16A34A', chat: '#06B6D4' };
export const chartPalette = ['#3B82F6', '#10B981', '#F59E0B', '#EF4444', '#8B5CF6', '#EC4899', '#06B6D4', '#F97316', '#84CC16', '#6366F1'];
export const otherTypeColor = '#6B7280';

export const typeColor = (type: string) => mediaTypeColors[type] ?? otherTypeColor;
export const typeLabel = (type: string) => mediaTypeLabels[type] ?? type;
