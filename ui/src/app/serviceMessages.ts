// The service's info_message events as the toasts the user sees.
import { InfoCode } from '../lib/events';
import { siteName } from '../lib/config';
import type { ToastOptions } from '../lib/toast';

// The toast for an event's payload, or null for one that shows nothing ("success" and anything unknown).
export function infoMessageToast(payload: unknown): ToastOptions | null {
  switch (payload) {
    case InfoCode.MissingSubscription:
      return {
        variant: 'destructive',
        title: 'Inactive subscription',
        description: `Please active your subscription at ${siteName}`,
      };
    case InfoCode.TokenLimitExceeded:
      return {
        variant: 'destructive',
        title: 'Token Limit Exceeded',
        description: 'You need to wait until the next subscription month.',
      };
    case InfoCode.GeneralSystemError:
      return {
        variant: 'destructive',
        title: 'Something is not right',
        description: "Error happened, but don't worry we got this.",
      };
    default:
      return null;
  }
}
