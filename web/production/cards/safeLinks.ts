// Which link addresses a note may open: notes can hold model output, so only
// web, mail and telephone addresses reach the system opener.
const openableSchemes = new Set(['http:', 'https:', 'mailto:', 'tel:']);

export function isOpenableLink(href: string | undefined): href is string {
  if (!href) return false;
  try {
    return openableSchemes.has(new URL(href).protocol);
  } catch {
    // not an address: not openable
    return false;
  }
}
