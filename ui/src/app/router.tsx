import { lazy, Suspense, type ComponentType } from 'react';
import { createMemoryRouter, type RouteObject } from './memoryRouter';
import { AppShell } from './AppShell';
import { RootRoute } from './RootRoute';
import { LoginPage } from '../pages/login/LoginPage';

// A screen loaded when it is first shown.
function later(load: () => Promise<ComponentType>) {
  const Screen = lazy(async () => ({ default: await load() }));
  return (
    <Suspense fallback={null}>
      <Screen />
    </Suspense>
  );
}

export const routes: RouteObject[] = [
  {
    element: <AppShell />,
    children: [
      { path: '/', element: <RootRoute /> },
      { path: '/login', element: <LoginPage /> },
      { path: '/tutorial', element: later(async () => (await import('../pages/tutorial/TutorialPage')).TutorialPage) },
      {
        path: '/onboarding',
        element: later(async () => (await import('../pages/onboarding/OnboardingPage')).OnboardingPage),
      },
    ],
  },
];

// The history lives in memory: the web view's address never changes, and every start begins at "/".
export function createAppRouter() {
  return createMemoryRouter(routes, { initialEntries: ['/'], initialIndex: 0 });
}
