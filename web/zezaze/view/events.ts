// Window events the canvas sends and answers (the shell's own are in shellEvents).
export const zezazeEvents = {
  /** Sent on every pane click: open relationship panels close. */
  closeRelationshipDetails: 'zezaze:close-relationship-details',
} as const;
