import type { ComponentProps } from 'react';
import { cn } from '../../lib/cn';

// A plain label: tie it to its control with htmlFor, so a click on it reaches the control.
export function Label({ className, htmlFor, ...props }: ComponentProps<'label'>) {
  return (
    <label
      htmlFor={htmlFor}
      className={cn(
        'text-sm font-medium leading-none peer-disabled:cursor-not-allowed peer-disabled:opacity-70',
        className,
      )}
      {...props}
    />
  );
}
