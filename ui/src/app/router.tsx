import { createMemoryRouter, type RouteObject } from 'react-router';
import { AppShell } from './AppShell';
import { LoginPage } from '../pages/sign-in/LoginPage';
import { MainPage } from '../pages/main/MainPage';
import { OnboardingPage } from '../pages/templates/OnboardingPage';
import { TutorialPage } from '../pages/tour/TutorialPage';

export const routes: RouteObject[] = [
  {
    element: <AppShell />,
    children: [
      { path: '/', element: <MainPage /> },
      { path: '/login', element: <LoginPage /> },
      { path: '/tutorial', element: <TutorialPage /> },
      { path: '/onboarding', element: <OnboardingPage /> },
    ],
  },
];

// The history lives in memory: the web view's address never changes, and every start begins at "/".
export function createAppRouter() {
  return createMemoryRouter(routes, { initialEntries: ['/'], initialIndex: 0 });
}
