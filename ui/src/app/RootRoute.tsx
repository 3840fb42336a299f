import { lazy, Suspense } from 'react';
import { mainPageAllowed, useRootRedirect, useTokenCheck } from './guards';

// Loaded only when it shows: a start that leads to the sign-in page does not parse it.
const MainScreen = lazy(() => import('../pages/main/MainScreen').then((module) => ({ default: module.MainScreen })));

// "/": the main page behind its guards. The main page checks the token after each of its own renderings;
// while it is not shown, this route does.
export function RootRoute() {
  const allowed = mainPageAllowed();
  useRootRedirect();
  useTokenCheck(!allowed);
  if (!allowed) {
    return null;
  }
  return (
    <Suspense fallback={null}>
      <MainScreen />
    </Suspense>
  );
}
