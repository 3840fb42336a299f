import { useEffect } from 'react';
import { useNavigate } from 'react-router';
import { command } from '../lib/commands';
import { onboardingCompleted, signedIn } from '../lib/storage';

// The rules of "/": no sign-in marker leads to "/login", no finished onboarding to "/onboarding"; and after
// every rendering the service is asked for its token, whose absence leads to "/login" even when the user
// has moved on in the meantime. Answers whether the main page may show.
export function useMainPageGuard(): boolean {
  const navigate = useNavigate();
  const allowed = signedIn() && onboardingCompleted();

  useEffect(() => {
    if (!signedIn()) {
      void navigate('/login');
    } else if (!onboardingCompleted()) {
      void navigate('/onboarding');
    }
  });

  useEffect(() => {
    command('load_token_local').catch(() => {
      void navigate('/login');
    });
  });

  return allowed;
}
