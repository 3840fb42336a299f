import { useEffect } from 'react';
import { Outlet } from 'react-router';
import { Toaster } from '../components/Toaster';
import { UpdateDialog } from '../components/UpdateDialog';
import { TooltipProvider } from '../components/ui/tooltip';
import { listen } from '../lib/events';
import { toast } from '../lib/toast';
import { useScrollToTopOnScreenChange } from './scrollToTop';
import { infoMessageToast } from './serviceMessages';

// The page's frame: the update dialog, the current screen and the toast area, all mounted for the
// page's life whatever the route.
export function AppShell() {
  useScrollToTopOnScreenChange();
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
    <TooltipProvider delayDuration={200}>
      <div className="p-6">
        <UpdateDialog />
        <Outlet />
        <Toaster />
      </div>
    </TooltipProvider>
  );
}
