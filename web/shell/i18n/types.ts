// Shapes of the string tables: nested objects whose leaves are texts.
export interface TextTable {
  [name: string]: string | TextTable;
}

/** One feature's share of the string tables, in both languages. */
export interface TablePart {
  zh: TextTable;
  en: TextTable;
  /** Top-level groups this part fills completely (checked against the key list). */
  completeGroups: readonly string[];
}
