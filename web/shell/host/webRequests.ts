// The page's one door to requests outside the host channel: a web address, or a
// file the page itself is served with. Kept here so lint can refuse the raw call
// everywhere else.
export function fetchUrl(url: string): Promise<Response> {
  return fetch(url);
}
