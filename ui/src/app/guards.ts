import { useEffect } from 'react';
import { useNavigate } from './memoryRouter';
import { command } from '../lib/commands';
import { onboardingCompleted, signedIn } from '../lib/storage';

// Whether "/" may show the main page: the sign-in marker comes first, then the finished onboarding.
export const mainPageAllowed = (): boolean => signedIn() && onboardingCompleted();

// After every rendering: no sign-in marker leads to "/login", no finished onboarding to "/onboarding".
export function useRootRedirect(): void {
  const navigate = useNavigate();
  useEffect(() => {
    if (!signedIn()) {
      void navigate('/login');
    } else if (!onboardingCompleted()) {
      void navigate('/onboarding');
    }
  });
}

// After every rendering (while `enabled`): the service is asked for its token, and without one the page
// goes to "/login", also when the user has moved on in the meantime.
export function useTokenCheck(enabled = true): void {
  const navigate = useNavigate();
  useEffect(() => {
    if (!enabled) {
      return;
    }
    command('load_token_local').catch(() => {
      void navigate('/login');
    });
  });
}
