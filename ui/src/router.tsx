import { createMemoryRouter, type RouteObject } from 'react-router';
import { AppShell } from './components/AppShell';
import { MainPage } from './pages/main/MainPage';

export const routes: RouteObject[] = [
  {
    element: <AppShell />,
    children: [{ path: '/', element: <MainPage /> }],
  },
];

// The history lives in memory: the web view's address never changes, and every start begins at "/".
export function createAppRouter() {
  return createMemoryRouter(routes, { initialEntries: ['/'], initialIndex: 0 });
}
