// Picks a card's option the way a user does: opens the picker by its button,
// then clicks the option in the list drawn into the page.
import { fireEvent, screen } from '@testing-library/react';

export function pickOption(trigger: HTMLElement, option: string | RegExp) {
  fireEvent.click(trigger);
  const list = screen.getByRole('listbox');
  const choice = Array.from(list.querySelectorAll<HTMLElement>('[role="option"]')).find((o) =>
    typeof option === 'string' ? o.textContent === option : option.test(o.textContent ?? ''),
  );
  if (!choice) throw new Error(`no option ${String(option)} in ${list.textContent}`);
  fireEvent.click(choice);
}
