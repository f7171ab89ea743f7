import { describe, expect, it } from 'vitest';

import { installTypingRest, isTextEntry, typingAttribute } from './typingRest';

const typing = () => document.documentElement.hasAttribute(typingAttribute);

function element(html: string): HTMLElement {
  const box = document.createElement('div');
  box.innerHTML = html;
  document.body.append(box);
  return box.firstElementChild as HTMLElement;
}

describe('typing rest', () => {
  it.each([
    ['<textarea></textarea>', true],
    ['<input>', true],
    ['<input type="search">', true],
    ['<input type="number">', true],
    ['<textarea readonly></textarea>', false],
    ['<input disabled>', false],
    ['<input type="checkbox">', false],
    ['<input type="range">', false],
    ['<button>b</button>', false],
  ])('%s is a text entry: %s', (html, expected) => {
    expect(isTextEntry(element(html))).toBe(expected);
  });

  it('holds while the focus moves between text fields and ends when it leaves them', () => {
    installTypingRest();
    const note = element('<textarea></textarea>');
    const title = element('<input>');
    const button = element('<button>b</button>');
    expect(typing()).toBe(false);
    note.focus();
    expect(typing()).toBe(true);
    title.focus();
    expect(typing()).toBe(true);
    button.focus();
    expect(typing()).toBe(false);
    note.focus();
    note.blur();
    expect(typing()).toBe(false);
  });
});
