// The session the host's page script found for this page: the secret that calls
// commands and reads the page's kept items, the read token that opens events and
// local files. Null outside the host or in a tab that holds none.
export interface HostSession {
  secret: string;
  read: string;
}

export function hostSession(): HostSession | null {
  if (typeof window === 'undefined') return null;
  const session = (window as { __VZ_HOST__?: { session?: unknown } }).__VZ_HOST__?.session;
  if (!session || typeof session !== 'object') return null;
  const { secret, read } = session as { secret?: unknown; read?: unknown };
  return typeof secret === 'string' && typeof read === 'string' ? { secret, read } : null;
}

/** The page's kept items the host's page script read before the first paint; null when it read none. */
export function hostPageItemsRead(): Record<string, unknown> | null {
  if (typeof window === 'undefined') return null;
  const items = (window as { __VZ_HOST__?: { pageItems?: unknown } }).__VZ_HOST__?.pageItems;
  return items && typeof items === 'object' ? (items as Record<string, unknown>) : null;
}
