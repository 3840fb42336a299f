// The page's two keys in the web view's local storage.

// A marker that the user has signed in; it never holds the access token, which the service keeps.
const TOKEN_KEY = 'token';
const ONBOARDING_KEY = 'onboarding_completed';

export const signedIn = (): boolean => localStorage.getItem(TOKEN_KEY) !== null;
export const markSignedIn = (): void => localStorage.setItem(TOKEN_KEY, 'true');
export const markSignedOut = (): void => localStorage.removeItem(TOKEN_KEY);

export const onboardingCompleted = (): boolean => localStorage.getItem(ONBOARDING_KEY) !== null;
export const markOnboardingCompleted = (): void => localStorage.setItem(ONBOARDING_KEY, 'true');
