// The speech node's voices and rules: which voice list a model uses, the
// second voice of a dual-role request, the dual-role script check and the
// validation a request passes before anything is created.
import type { TtsModelDefinition } from '../../catalogue';

export interface Voice {
  /** The outside service's identifier, sent in requests. */
  id: string;
  name: string;
  gender: 'female' | 'male';
  description: string;
  scene?: string;
}

/** Voice ids of the outside speech services, in list order; their sample clips are not shipped. */
export const standardVoiceIds = [
  'Zephyr', 'Puck', 'Charon', 'Kore', 'Fenrir', 'Leda', 'Orus', 'Aoede', 'Callirrhoe', 'Autonoe', 'Enceladus', 'Iapetus', 'Umbriel', 'Algieba', 'Despina',
  'Erinome', 'Algenib', 'Rasalgethi', 'Laomedeia', 'Achernar', 'Alnilam', 'Schedar', 'Gacrux', 'Pulcherrima', 'Achird', 'Zubenelgenubi', 'Vindemiatrix',
  'Sadachbia', 'Sadaltager', 'Sulafat',
] as const;
const standardMale = new Set(['Puck', 'Charon', 'Fenrir', 'Orus', 'Enceladus', 'Iapetus', 'Algieba', 'Algenib', 'Rasalgethi', 'Alnilam', 'Schedar', 'Achird', 'Zubenelgenubi', 'Sadachbia', 'Sadaltager']);
export const standardVoices: readonly Voice[] = standardVoiceIds.map((id) => ({ id, name: id, gender: standardMale.has(id) ? 'male' : 'female', description: '' }));

// id, name, scene, gender, description
const doubaoTable: [string, string, string, Voice['gender'], string][] = [
  ['zh_female_vv_uranus_bigtts', 'Vivi 2.0', '通用场景', 'female', '亲切自然的女声'],
  ['zh_female_xiaohe_uranus_bigtts', '小何 2.0', '通用场景', 'female', '温和清晰的女声'],
  ['zh_male_m191_uranus_bigtts', '云舟 2.0', '通用场景', 'male', '沉稳的男声'],
  ['zh_male_taocheng_uranus_bigtts', '小天 2.0', '通用场景', 'male', '阳光的男声'],
  ['zh_male_liufei_uranus_bigtts', '刘飞 2.0', '通用场景', 'male', '干练的男声'],
  ['zh_male_sophie_uranus_bigtts', '魅力苏菲 2.0', '通用场景', 'female', '成熟优雅的女声'],
  ['zh_female_qingxinnvsheng_uranus_bigtts', '清新女声 2.0', '通用场景', 'female', '清新明亮'],
  ['zh_female_tianmeixiaoyuan_uranus_bigtts', '甜美小源 2.0', '通用场景', 'female', '甜美可人'],
  ['zh_female_tianmeitaozi_uranus_bigtts', '甜美桃子 2.0', '通用场景', 'female', '甜美温柔'],
  ['zh_female_shuangkuisisi_uranus_bigtts', '爽快思思 2.0', '通用场景', 'female', '爽朗利落'],
  ['zh_female_linjianvhai_uranus_bigtts', '邻家女孩 2.0', '通用场景', 'female', '亲和的少女音'],
  ['zh_male_shaonianzixin_uranus_bigtts', '少年梓辛 2.0', '通用场景', 'male', '清朗的少年音'],
  ['zh_female_meilinvyou_uranus_bigtts', '魅力女友 2.0', '通用场景', 'female', '温柔妩媚'],
  ['saturn_zh_female_wenwanshanshan_cs_tob', '温婉珊珊', '客服场景', 'female', '温婉耐心的客服'],
  ['saturn_zh_female_reqingaina_cs_tob', '热情艾娜', '客服场景', 'female', '热情的客服'],
  ['zh_female_kefumvsheng_uranus_bigtts', '客服女声 2.0', '客服场景', 'female', '标准的客服女声'],
  ['saturn_zh_female_qingyingduoduo_cs_tob', '轻盈朵朵', '客服场景', 'female', '轻快的客服'],
  ['zh_male_dayi_uranus_bigtts', '大壹 2.0', '视频配音', 'male', '浑厚的解说'],
  ['zh_female_mizai_uranus_bigtts', '咪仔 2.0', '视频配音', 'female', '俏皮的配音'],
  ['zh_female_jitangnv_uranus_bigtts', '暖心旁白 2.0', '视频配音', 'female', '治愈的旁白'],
  ['zh_female_liuchangnv_uranus_bigtts', '流畅女声 2.0', '视频配音', 'female', '流畅的解说'],
  ['zh_male_ruyayichen_uranus_bigtts', '儒雅逸辰 2.0', '视频配音', 'male', '儒雅的旁白'],
  ['zh_female_peiqi_uranus_bigtts', '小猪 2.0', '视频配音', 'female', '卡通角色'],
  ['zh_male_sunwukong_uranus_bigtts', '猴哥 2.0', '视频配音', 'male', '卡通角色'],
  ['zh_female_xiaoxue_uranus_bigtts', '绘本姐姐 2.0', '有声阅读', 'female', '讲故事的声音'],
  ['zh_female_yingyujiaoxue_uranus_bigtts', '英语老师 2.0', '教育场景', 'female', '中英双语教学'],
  ['en_male_tim_uranus_bigtts', 'Tim', '多语种', 'male', '美式英语男声'],
  ['en_female_dacey_uranus_bigtts', 'Dacey', '多语种', 'female', '美式英语女声'],
  ['en_female_stokie_uranus_bigtts', 'Stokie', '多语种', 'female', '美式英语女声'],
  ['zh_female_cancan_uranus_bigtts', '灿灿 2.0', '角色扮演', 'female', '活泼的少女'],
  ['zh_female_sajiaoxuemei_uranus_bigtts', '撒娇学妹 2.0', '角色扮演', 'female', '撒娇的学妹'],
  ['saturn_zh_female_keainvsheng_tob', '可爱女生', '角色扮演', 'female', '可爱的女生'],
  ['saturn_zh_female_tiaopigongzhu_tob', '调皮公主', '角色扮演', 'female', '调皮的公主'],
  ['saturn_zh_male_shuanglangshaonian_tob', '爽朗少年', '角色扮演', 'male', '爽朗的少年'],
  ['saturn_zh_male_tiancaitongzhuo_tob', '天才同桌', '角色扮演', 'male', '聪明的同桌'],
  ['saturn_zh_female_cancan_tob', '灿灿', '角色扮演', 'female', '活泼的少女'],
];
export const doubaoVoices: readonly Voice[] = doubaoTable.map(([id, name, scene, gender, description]) => ({ id, name, scene, gender, description }));
export const doubaoVoiceIds: readonly string[] = doubaoVoices.map((v) => v.id);

const lists = {
  standard: { voices: standardVoices, ids: standardVoiceIds as readonly string[], first: 'Aoede', second: 'Puck' },
  doubao: { voices: doubaoVoices, ids: doubaoVoiceIds, first: 'zh_female_vv_uranus_bigtts', second: 'zh_male_taocheng_uranus_bigtts' },
};
/** The Doubao list for a model whose id names Doubao, else the standard list. */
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

/** The speed labelled "1.0x", else the model's first, else none. */
export const defaultSpeedOf = (model: TtsModelDefinition): string => (model.supportedSpeeds.find((s) => s.label === '1.0x') ?? model.supportedSpeeds[0])?.value ?? '';

export const findStandardVoice = (id: string) => standardVoices.find((v) => v.id === id);
