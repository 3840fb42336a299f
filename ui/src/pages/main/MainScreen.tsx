import { TooltipProvider } from '../../components/ui/tooltip';
import { MainPage } from './MainPage';

// The main page with the provider its tooltips need, loaded with it: a start that shows the sign-in page
// never reads the tooltips' code.
export function MainScreen() {
  return (
    <TooltipProvider delayDuration={200}>
      <MainPage />
    </TooltipProvider>
  );
}
