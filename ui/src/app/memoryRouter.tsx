// The page's router: a history in memory (the web view's address never changes) over a fixed table of
// routes, matched by their exact path. A route with children is a frame that shows the matched child
// where it puts <Outlet />. An address no route has shows nothing.
import { createContext, useContext, useSyncExternalStore, type ReactNode } from 'react';

export interface RouteObject {
  path?: string;
  element: ReactNode;
  children?: RouteObject[];
}

export type HistoryAction = 'POP' | 'PUSH' | 'REPLACE';

export interface RouterState {
  location: { pathname: string };
  // How the current entry was reached: 'POP' for the first one.
  historyAction: HistoryAction;
}

export interface NavigateOptions {
  // The new address takes the place of the current entry instead of following it.
  replace?: boolean;
}

export type Navigate = (to: string, options?: NavigateOptions) => Promise<void>;

export interface MemoryRouter {
  readonly routes: readonly RouteObject[];
  readonly state: RouterState;
  navigate: Navigate;
  subscribe: (listener: () => void) => () => void;
}

export function createMemoryRouter(
  routes: readonly RouteObject[],
  { initialEntries = ['/'], initialIndex }: { initialEntries?: string[]; initialIndex?: number } = {},
): MemoryRouter {
  const entries = initialEntries.length > 0 ? [...initialEntries] : ['/'];
  let index = Math.min(Math.max(initialIndex ?? entries.length - 1, 0), entries.length - 1);
  let state: RouterState = { location: { pathname: entries[index] ?? '/' }, historyAction: 'POP' };
  const listeners = new Set<() => void>();
  return {
    routes,
    get state() {
      return state;
    },
    navigate(to, options) {
      if (options?.replace === true) {
        entries[index] = to;
      } else {
        entries.splice(index + 1, entries.length, to);
        index += 1;
      }
      state = { location: { pathname: to }, historyAction: options?.replace === true ? 'REPLACE' : 'PUSH' };
      for (const listener of [...listeners]) {
        listener();
      }
      return Promise.resolve();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

const NavigateContext = createContext<Navigate | null>(null);
const OutletContext = createContext<ReactNode>(null);
const LocationContext = createContext<RouterState['location']>({ pathname: '/' });

// The element for `pathname`, inside the frames of its parent routes; null when no route has the path.
function matched(routes: readonly RouteObject[], pathname: string): ReactNode {
  for (const route of routes) {
    if (route.children !== undefined) {
      const child = matched(route.children, pathname);
      if (child !== null) {
        return <OutletContext.Provider value={child}>{route.element}</OutletContext.Provider>;
      }
    } else if (route.path === pathname) {
      return route.element;
    }
  }
  return null;
}

export function RouterProvider({ router }: { router: MemoryRouter }) {
  const state = useSyncExternalStore(router.subscribe, () => router.state);
  return (
    <NavigateContext.Provider value={router.navigate}>
      <LocationContext.Provider value={state.location}>
        {matched(router.routes, state.location.pathname)}
      </LocationContext.Provider>
    </NavigateContext.Provider>
  );
}

// Where a frame shows the matched child route.
export function Outlet() {
  return <>{useContext(OutletContext)}</>;
}

export function useNavigate(): Navigate {
  const navigate = useContext(NavigateContext);
  if (navigate === null) {
    throw new Error('useNavigate is used outside the router');
  }
  return navigate;
}

// The current entry's address.
export function useLocation(): RouterState['location'] {
  return useContext(LocationContext);
}
