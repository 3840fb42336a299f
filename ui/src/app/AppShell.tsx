import { lazy, Suspense, useCallback, useEffect, useState } from 'react';
import { Outlet, useNavigate } from './memoryRouter';
import { listen, type EventName, type Events } from '../lib/events';
import { markSignedOut } from '../lib/storage';
import { toast } from '../lib/toast';
import { useScrollToTopOnScreenChange } from './scrollToTop';
import { infoMessageToast } from './serviceMessages';

// The update dialog and the toast area are loaded once the first screen has been painted, so that the
// script read before the sign-in page shows stays small. A toast raised before waits in the store.
const UpdateDialog = lazy(() =>
  import('../components/UpdateDialog').then((module) => ({ default: module.UpdateDialog })),
);
const Toaster = lazy(() => import('../components/Toaster').then((module) => ({ default: module.Toaster })));

// A hidden page paints no frame: then the frame's parts come after a short while all the same.
const LATE_PARTS_LIMIT_MS = 500;

function useFirstPaintDone(): boolean {
  const [done, setDone] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setDone(true), 0);
    });
    const limit = setTimeout(() => setDone(true), LATE_PARTS_LIMIT_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
      clearTimeout(limit);
    };
  }, []);
  return done;
}

// Subscribes to a service event while the shell is mounted.
function useServiceEvent<E extends EventName>(event: E, handler: (payload: Events[E]) => void): void {
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    const subscribed = listen(event, ({ payload }) => handler(payload)).then(
      (stop) => {
        unlisten = stop;
      },
      () => {
        // Without the subscription the page misses these events; nothing else changes.
      },
    );
    return () => {
      void subscribed.then(() => {
        if (unlisten === undefined) {
          console.error('Failed to unlisten:', 'no subscription');
        } else {
          unlisten();
        }
      });
    };
  }, [event, handler]);
}

const showInfoMessage = (payload: string) => {
  const shown = infoMessageToast(payload);
  if (shown !== null) {
    toast(shown);
  }
};

// The page's frame: the update dialog, the current screen and the toast area, all mounted for the
// page's life whatever the route.
export function AppShell() {
  const painted = useFirstPaintDone();
  useScrollToTopOnScreenChange();
  const navigate = useNavigate();
  useServiceEvent('info_message', showInfoMessage);
  // The service has no token (a shortcut was released while signed out): the user signs in again.
  const signOut = useCallback(() => {
    markSignedOut();
    void navigate('/login');
  }, [navigate]);
  useServiceEvent('force_logout', signOut);

  return (
    <div className="p-6">
      {painted && (
        <Suspense fallback={null}>
          <UpdateDialog />
        </Suspense>
      )}
      <Outlet />
      {painted && (
        <Suspense fallback={null}>
          <Toaster />
        </Suspense>
      )}
    </div>
  );
}
