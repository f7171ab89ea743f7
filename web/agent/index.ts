// The agent's public face: its canvas tool rules, its side panel and the runtime's model client, loop and sessions.
export { genericConnectionRefusal, specializedOnlyRoles } from './agentRules';
export { AgentPanel } from './AgentPanel';
export { MainBrainModelClient, type AgentModelDirectory } from './runtime/modelClient';
export { MinimalAgentRunner, type AgentTool, type AgentRunOptions, type AgentRunResult } from './runtime/minimalAgentRunner';
export { DurableMainBrainSession, MainBrainCreativeSession } from './runtime/sessions';
export { mainBrainSessionStore } from './runtime/sessionStore';
export { liveDeltaBus, type LiveModelDelta } from './runtime/liveDeltas';
