// Stand-in for the agent's canvas tool rules that the relationship rules publish.
export const genericConnectionRefusal = 'generic-connection-requires-specialized-action';

/** Roles that only the agent's document actions create, never its generic connection. */
export const specializedOnlyRoles: readonly string[] = ['text-to-script', 'script-to-workbench', 'workbench-to-storyboard-draft'];
