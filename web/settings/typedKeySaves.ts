// The footer's Save of the providers category also saves the keys typed into
// every shown provider panel and not yet saved there.
import { createContext } from 'react';

/** Saves the keys typed into one shown provider panel; answers whether every one of them was stored. */
export type TypedKeySave = () => Promise<boolean>;
/** The footer's Save runs the typed-key saves of every shown panel. */
export const TypedKeySaves = createContext<Set<TypedKeySave> | null>(null);
