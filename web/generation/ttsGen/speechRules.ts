// The speech node's voices and rules: which voice list a model uses, the
// second voice of a dual-role request, the dual-role script check and the
// validation a request passes before anything is created.
import type { TtsModelDefinition } from '../catalogue/types';

/** Voice ids of the outside speech services, in list order; their sample clips are not shipped. */
export const standardVoiceIds = [
  'Zephyr', 'Puck', 'Charon', 'Kore', 'Fenrir', 'Leda', 'Orus', 'Aoede', 'Callirrhoe', 'Autonoe', 'Enceladus', 'Iapetus', 'Umbriel', 'Algieba', 'Despina',
  'Erinome', 'Algenib', 'Rasalgethi', 'Laomedeia', 'Achernar', 'Alnilam', 'Schedar', 'Gacrux', 'Pulcherrima', 'Achird', 'Zubenelgenubi', 'Vindemiatrix',
  'Sadachbia', 'Sadaltager', 'Sulafat',
] as const;
export const doubaoVoiceIds = [
  'zh_female_vv_uranus_bigtts', 'zh_female_xiaohe_uranus_bigtts', 'zh_male_m191_uranus_bigtts', 'zh_male_taocheng_uranus_bigtts', 'zh_male_liufei_uranus_bigtts',
  'zh_male_sophie_uranus_bigtts', 'zh_female_qingxinnvsheng_uranus_bigtts', 'zh_female_tianmeixiaoyuan_uranus_bigtts', 'zh_female_tianmeitaozi_uranus_bigtts',
  'zh_female_shuangkuisisi_uranus_bigtts', 'zh_female_linjianvhai_uranus_bigtts', 'zh_male_shaonianzixin_uranus_bigtts', 'zh_female_meilinvyou_uranus_bigtts',
  'saturn_zh_female_wenwanshanshan_cs_tob', 'saturn_zh_female_reqingaina_cs_tob', 'zh_female_kefumvsheng_uranus_bigtts', 'saturn_zh_female_qingyingduoduo_cs_tob',
  'zh_male_dayi_uranus_bigtts', 'zh_female_mizai_uranus_bigtts', 'zh_female_jitangnv_uranus_bigtts', 'zh_female_liuchangnv_uranus_bigtts',
  'zh_male_ruyayichen_uranus_bigtts', 'zh_female_peiqi_uranus_bigtts', 'zh_male_sunwukong_uranus_bigtts', 'zh_female_xiaoxue_uranus_bigtts',
  'zh_female_yingyujiaoxue_uranus_bigtts', 'en_male_tim_uranus_bigtts', 'en_female_dacey_uranus_bigtts', 'en_female_stokie_uranus_bigtts',
  'zh_female_cancan_uranus_bigtts', 'zh_female_sajiaoxuemei_uranus_bigtts', 'saturn_zh_female_keainvsheng_tob', 'saturn_zh_female_tiaopigongzhu_tob',
  'saturn_zh_male_shuanglangshaonian_tob', 'saturn_zh_male_tiancaitongzhuo_tob', 'saturn_zh_female_cancan_tob',
] as const;

const lists = {
  standard: { ids: standardVoiceIds as readonly string[], first: 'Aoede', second: 'Puck' },
  doubao: { ids: doubaoVoiceIds as readonly string[], first: 'zh_female_vv_uranus_bigtts', second: 'zh_male_taocheng_uranus_bigtts' },
};
export const voiceListOf = (modelId: string) => (modelId.includes('doubao') ? lists.doubao : lists.standard);

export function secondVoiceFor(mode: string, modelId: string, first: string, wished: string): string {
  if (mode !== 'dual') return '';
  const list = voiceListOf(modelId);
  if (wished.trim() && wished !== first && list.ids.includes(wished)) return wished;
  if (list.second !== first && list.ids.includes(list.second)) return list.second;
  return list.ids.find((id) => id !== first) ?? '';
}

const roleMarker = /\{角色([12])\}/g;

/** Each role has at least one passage, from its marker to the next one, that is not blank. */
export function dualRoleScriptComplete(text: string): boolean {
  const markers = [...text.matchAll(roleMarker)];
  const spoken = new Set<string>();
  markers.forEach((m, i) => {
    const end = markers[i + 1]?.index ?? text.length;
    if (text.slice(m.index + m[0].length, end).trim()) spoken.add(m[1]!);
  });
  return spoken.has('1') && spoken.has('2');
}

export interface SpeechRequest {
  text: string;
  mode: string;
  voiceId: string;
  voice2Id: string;
  speed: string;
}

/** The message key of the first check the request fails, in order; undefined when it passes. */
export function validateSpeechRequest(model: TtsModelDefinition, request: SpeechRequest): string | undefined {
  const text = request.text.trim();
  const voices = voiceListOf(model.id).ids;
  if (!text) return 'node.ttsGen.promptRequired';
  if (model.maxInputCharacters !== undefined && text.length > model.maxInputCharacters) return 'node.ttsGen.textTooLong';
  if (!voices.includes(request.voiceId)) return 'node.ttsGen.voiceRequired';
  if (request.speed && !model.supportedSpeeds.some((s) => s.value === request.speed)) return 'node.ttsGen.unsupportedSpeed';
  if (request.mode !== 'dual') return undefined;
  if (model.supportsDualMode !== true) return 'node.ttsGen.unsupportedDualMode';
  if (!voices.includes(request.voice2Id)) return 'node.ttsGen.secondVoiceRequired';
  if (request.voice2Id === request.voiceId) return 'node.ttsGen.voicesMustDiffer';
  if (!dualRoleScriptComplete(text)) return 'node.ttsGen.dualRoleScriptRequired';
  return undefined;
}
