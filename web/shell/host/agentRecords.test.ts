// The one error type of the agent record commands: coded host texts keep
// their code and message, everything else is "IPC" with the whole text.
import { describe, expect, it } from 'vitest';

import { AgentPersistenceCommandError, parse_agent_persistence_error } from './agentRecords';

describe('parse_agent_persistence_error', () => {
  it.each<[string, unknown, string, string]>([
    ['a coded conflict', '[AGENT_PERSISTENCE_CONFLICT] thread revision changed', 'CONFLICT', 'thread revision changed'],
    ['a code with underscores and a message over lines', '[AGENT_PERSISTENCE_PENDING_EXTERNAL_WORK]   one\ntwo', 'PENDING_EXTERNAL_WORK', 'one\ntwo'],
    ['an empty message part', '[AGENT_PERSISTENCE_SAVE] ', 'SAVE', '[AGENT_PERSISTENCE_SAVE] '],
    ['a text without the prefix', 'Command x not allowed by ACL', 'IPC', 'Command x not allowed by ACL'],
    ['a lower-case code', '[AGENT_PERSISTENCE_conflict] x', 'IPC', '[AGENT_PERSISTENCE_conflict] x'],
    ['an error object', new Error('[AGENT_PERSISTENCE_LOAD] gone'), 'LOAD', 'gone'],
    ['a value that is not an error', 42, 'IPC', '42'],
  ])('%s', (_, failure, code, message) => {
    const error = parse_agent_persistence_error('save_agent_turn_thread_vnext', failure);
    expect(error).toBeInstanceOf(AgentPersistenceCommandError);
    expect(error.name).toBe('AgentPersistenceCommandError');
    expect(error).toMatchObject({ command: 'save_agent_turn_thread_vnext', code, message, cause: failure });
  });
});
