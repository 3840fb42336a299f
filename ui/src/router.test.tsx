import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { RouterProvider } from 'react-router';
import { afterEach, expect, it } from 'vitest';
import { createAppRouter } from './router';

// React's act() wants to be told it runs in a test.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement | undefined;
afterEach(() => {
  container?.remove();
});

it('starts at "/" and shows the main page with the product name and the logo inside the frame', async () => {
  container = document.createElement('div');
  document.body.append(container);
  const router = createAppRouter();
  const root = createRoot(container);
  await act(async () => root.render(<RouterProvider router={router} />));

  expect(router.state.location.pathname).toBe('/');
  const heading = container.querySelector('div.p-6 > main h1');
  expect(heading?.textContent).toBe('Corvella');
  expect(container.querySelector('main img')?.getAttribute('src')).toMatch(/corvella-logo\.png$/);
  await act(async () => root.unmount());
});
