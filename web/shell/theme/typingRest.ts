// While the user types into a text field the rail's endless hint pulse holds
// still. A running animation keeps frames ticking, so a key typed just after a
// tick waits for the next one before it shows; on a page that draws nothing
// the key's frame starts at once. The state is an attribute on the root
// element that the stylesheet pauses the pulse under.

export const typingAttribute = 'data-typing';

const textInputTypes = new Set(['text', 'search', 'url', 'tel', 'email', 'password', 'number']);

/** Whether focus on `target` means the user is about to type text into it. */
export function isTextEntry(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement) return !target.readOnly && !target.disabled;
  if (target instanceof HTMLInputElement) return textInputTypes.has(target.type) && !target.readOnly && !target.disabled;
  return target.isContentEditable === true;
}

let installed = false;

/** Starts following where the focus is; idempotent. */
export function installTypingRest(): void {
  if (installed) return;
  installed = true;
  const root = document.documentElement;
  const follow = (typing: boolean) => {
    if (typing !== root.hasAttribute(typingAttribute)) root.toggleAttribute(typingAttribute, typing);
  };
  document.addEventListener('focusin', (event) => follow(isTextEntry(event.target)));
  // relatedTarget is where the focus goes next (null when it leaves the page).
  document.addEventListener('focusout', (event) => follow(isTextEntry(event.relatedTarget)));
  follow(isTextEntry(document.activeElement));
}
