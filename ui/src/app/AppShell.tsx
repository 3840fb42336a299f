import { useCallback, useEffect } from 'react';
import { Outlet, useNavigate } from 'react-router';
import { Toaster } from '../components/Toaster';
import { UpdateDialog } from '../components/UpdateDialog';
import { TooltipProvider } from '../components/ui/tooltip';
import { listen, type EventName, type Events } from '../lib/events';
import { markSignedOut } from '../lib/storage';
import { toast } from '../lib/toast';
import { infoMessageToast } from './serviceMessages';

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
  const navigate = useNavigate();
  useServiceEvent('info_message', showInfoMessage);
  // The service has no token (a shortcut was released while signed out): the user signs in again.
  const signOut = useCallback(() => {
    markSignedOut();
    void navigate('/login');
  }, [navigate]);
  useServiceEvent('force_logout', signOut);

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
