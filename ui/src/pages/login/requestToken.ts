import { apiOrigin } from '../../lib/config';

export const DEVICE_NAME = 'corvella_desktop';

// A sign-in holds the button until it ends: a service that never answers must not hold it for good.
export const SIGN_IN_TIME_LIMIT_MS = 30_000;

// Asks the maker's service for an access token. Resolves with the token; rejects with an error that never
// quotes the reply, so that nothing of it reaches a log.
export async function requestToken(email: string, password: string): Promise<string> {
  const response = await fetch(`${apiOrigin}/api/sanctum/token`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password, device_name: DEVICE_NAME }),
    signal: AbortSignal.timeout(SIGN_IN_TIME_LIMIT_MS),
  });
  // The status says nothing here: only a token in the body counts.
  let reply: unknown;
  try {
    reply = await response.json();
  } catch {
    throw new Error(`the sign-in reply (status ${response.status}) is not JSON`);
  }
  if (typeof reply === 'object' && reply !== null && 'token' in reply) {
    const { token } = reply;
    if (typeof token === 'string' && token !== '') {
      return token;
    }
  }
  throw new Error(`the sign-in reply (status ${response.status}) holds no token`);
}
