// The one name for a record read field by field: parsed JSON, stored node
// data, a receipt or a proposal's input, before its fields are checked.
export type Data = Record<string, unknown>;
