// When the home screen's background animations rest: while a modal is open,
// while the window is hidden, and once it has been out of focus for a while
// (reduced motion is a media rule in the stylesheet). The state is an attribute
// on the root element that the stylesheet pauses CSS animations under, and a
// notice to the script animations' listeners, so a resting window draws no
// frames and React renders nothing for it.

/** How long an unfocused window keeps its background moving. */
export const unfocusedRestMs = 10_000;
export const restAttribute = 'data-background-rest';

let openModals = 0;
let hidden = false;
let unfocusedLong = false;
let unfocusedTimer: ReturnType<typeof setTimeout> | undefined;
let installed = false;
const listeners = new Set<() => void>();

function apply() {
  const rest = openModals > 0 || hidden || unfocusedLong;
  if (rest === backgroundResting()) return;
  document.documentElement.toggleAttribute(restAttribute, rest);
  for (const listener of listeners) listener();
}

export const backgroundResting = () => document.documentElement.hasAttribute(restAttribute);

/** Calls `listener` whenever the background starts or stops resting; the answer unsubscribes. */
export function subscribeBackgroundRest(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/** A modal opened; the answer is called when it closes. */
export function holdBackgroundForModal(): () => void {
  openModals += 1;
  apply();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    openModals -= 1;
    apply();
  };
}

/** Starts following the window's visibility and focus; idempotent. */
export function installBackgroundRest(): void {
  if (installed) return;
  installed = true;
  const onVisibility = () => {
    hidden = document.visibilityState === 'hidden';
    apply();
  };
  const restSoon = () => {
    clearTimeout(unfocusedTimer);
    unfocusedTimer = setTimeout(() => {
      unfocusedLong = true;
      apply();
    }, unfocusedRestMs);
  };
  window.addEventListener('blur', restSoon);
  window.addEventListener('focus', () => {
    clearTimeout(unfocusedTimer);
    unfocusedLong = false;
    apply();
  });
  document.addEventListener('visibilitychange', onVisibility);
  onVisibility();
  // A window that starts behind others never hears a blur: it rests as if it had just lost focus.
  if (!document.hasFocus()) restSoon();
}
