import { useLayoutEffect } from 'react';
import { useLocation } from './memoryRouter';

// Every screen opens at its top, however far down the one before it was scrolled.
export function useScrollToTopOnScreenChange() {
  const { pathname } = useLocation();
  useLayoutEffect(() => {
    window.scrollTo({ top: 0, left: 0, behavior: 'instant' });
  }, [pathname]);
}
