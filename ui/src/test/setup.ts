import '@testing-library/jest-dom/vitest';
import { cleanup } from '@testing-library/react';
import { afterEach } from 'vitest';
import { toastStore } from '../lib/toast';

afterEach(() => {
  cleanup();
  localStorage.clear();
  toastStore.reset();
});
