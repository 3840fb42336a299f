import { lazy, Suspense, useEffect, useState } from 'react';
import { Outlet } from './memoryRouter';
import { listen } from '../lib/events';
import { toast } from '../lib/toast';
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

// The page's frame: the update dialog, the current screen and the toast area, all mounted for the
// page's life whatever the route.
export function AppShell() {
  const painted = useFirstPaintDone();
  useEffect(() => {
    let unlisten: (() => void) | undefined;
    const subscribed = listen('info_message', ({ payload }) => {
      const shown = infoMessageToast(payload);
      if (shown !== null) {
        toast(shown);
      }
    }).then(
      (stop) => {
        unlisten = stop;
      },
      () => {
        // Without the subscription the page shows no service messages; nothing else changes.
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
  }, []);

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
