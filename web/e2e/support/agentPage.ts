// Page-side script pieces the agent tests share.

/** Declares `directory`: one platform chat model verified for tools, with `apiKey` as the active platform key. */
export const platformModelDirectory = (apiKey: string) => `
  const directory = {
    find_chat_model: (id) => ({ id, providerId: 'quorin', agentToolProtocol: 'chat-completions', agentToolVerification: 'verified' }),
    provider_credential_status: () => ({ configured: true }),
    resolve_request_model: (model) => model.id,
    is_official_provider: () => false,
    active_provider_api_key: () => ${JSON.stringify(apiKey)},
  };`;
