import { useEffect, useRef } from 'react';

// Smoothly, unless the user asked the desktop for reduced motion.
export function revealBehavior(): ScrollBehavior {
  return window.matchMedia('(prefers-reduced-motion: reduce)').matches ? 'auto' : 'smooth';
}

// Scrolls the element into view when it first appears, as little as needed to show it whole.
export function useRevealOnAppear<T extends Element>() {
  const ref = useRef<T>(null);
  useEffect(() => {
    ref.current?.scrollIntoView({ behavior: revealBehavior(), block: 'nearest' });
  }, []);
  return ref;
}
