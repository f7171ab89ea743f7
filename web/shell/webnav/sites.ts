// The outside AI web services of the web navigation panel, and the stored
// order of all but the pinned first entry ("webNavigation_order").
import { readJson, writeJson } from '../storage/localStore';

export type SiteCategory = 'chat' | 'image' | 'video' | 'multi';

export interface WebSite {
  id: string;
  name: string;
  url: string;
  descriptionKey: string;
  category: SiteCategory;
  isTop?: boolean;
}

const site = (id: string, name: string, url: string, category: SiteCategory): WebSite => ({
  id,
  name,
  url,
  category,
  descriptionKey: `webNavigation.site.${id}`,
});

export const pinnedSite: WebSite = { ...site('quorin', '墨岫AI', 'https://quorin.vellumora-vurevo.example/', 'multi'), isTop: true };

export const defaultSites: readonly WebSite[] = [
  site('deepseek', 'DeepSeek', 'https://chat.deepseek.com/', 'chat'),
  site('doubao', '豆包', 'https://www.doubao.com/', 'multi'),
  site('qianwen', '千问', 'https://www.qianwen.com/', 'multi'),
  site('wenxin', '文心一言', 'https://yiyan.baidu.com/', 'multi'),
  site('xinghuo', '讯飞星火', 'https://xinghuo.xfyun.cn/', 'multi'),
  site('jimeng', '即梦AI', 'https://jimeng.jianying.com/', 'image'),
  site('kling', '可灵AI', 'https://klingai.com/', 'video'),
  site('hailuo', '海螺AI', 'https://hailuoai.com/', 'multi'),
  site('vidu', 'Vidu AI', 'https://www.vidu.cn/', 'video'),
  site('chatglm', '智谱清言', 'https://chatglm.cn/', 'chat'),
  site('kimi', 'Kimi', 'https://www.kimi.com/', 'chat'),
  site('wanxiang', '通义万相', 'https://tongyi.aliyun.com/wanxiang/', 'image'),
  site('yuanbao', '元宝AI', 'https://yuanbao.tencent.com/', 'multi'),
  site('wuxiang', '雾象AI', 'https://www.wuxiang.example/', 'image'),
];

export const siteOrderStorageKey = 'webNavigation_order';

/** Stored ids of known sites first (each once), then every other site in default order. */
export function orderSites(stored: unknown, sites: readonly WebSite[] = defaultSites): WebSite[] {
  if (!Array.isArray(stored)) return [...sites];
  const byId = new Map(sites.map((s) => [s.id, s]));
  const ordered: WebSite[] = [];
  for (const id of stored) {
    const found = typeof id === 'string' ? byId.get(id) : undefined;
    if (found && !ordered.includes(found)) ordered.push(found);
  }
  for (const s of sites) if (!ordered.includes(s)) ordered.push(s);
  return ordered;
}

export function loadSiteOrder(): WebSite[] {
  return orderSites(readJson(siteOrderStorageKey));
}

export function moveSite(sites: readonly WebSite[], index: number, direction: -1 | 1): WebSite[] {
  const other = index + direction;
  if (index < 0 || index >= sites.length || other < 0 || other >= sites.length) return [...sites];
  const next = [...sites];
  [next[index], next[other]] = [next[other]!, next[index]!];
  writeJson(
    siteOrderStorageKey,
    next.map((s) => s.id),
  );
  return next;
}
