// The agent's public face. Until it lands: its canvas tool rules and its side panel.
export { genericConnectionRefusal, specializedOnlyRoles } from './agentRules';
export { AgentPanel } from './AgentPanel';
