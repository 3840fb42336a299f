import { LoaderCircle } from 'lucide-react';
import { useRef, useState } from 'react';
import { useNavigate } from '../../app/memoryRouter';
import { Button } from '../../components/ui/button';
import { Card, CardContent, CardDescription, CardFooter, CardHeader, CardTitle } from '../../components/ui/card';
import { Input } from '../../components/ui/input';
import { Label } from '../../components/ui/label';
import { command } from '../../lib/commands';
import { siteName } from '../../lib/config';
import { useShortcutList } from '../../lib/shortcutList';
import { markSignedIn } from '../../lib/storage';
import { requestToken } from './requestToken';

export const LOGIN_FAILED = 'Login failed. Please check your credentials and try again.';
export const SIGN_IN_NOT_KEPT = 'Your sign-in could not be stored on this computer. Please try again.';

export function LoginPage() {
  const navigate = useNavigate();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [error, setError] = useState('');
  // One sign-in at a time: the ref stops a second press before the first one's state has been drawn.
  const [working, setWorking] = useState(false);
  const workingRef = useRef(false);
  // The list as read when the screen opened; read when a sign-in succeeds, which may be before it came. A
  // list that cannot be read stays empty: the user is then led to the tour.
  const stored = useShortcutList();

  const finish = (failureText: string) => {
    workingRef.current = false;
    setWorking(false);
    setError(failureText);
  };

  const signIn = async () => {
    if (workingRef.current) {
      return;
    }
    workingRef.current = true;
    setWorking(true);
    // The last attempt's failure says nothing about this one.
    setError('');
    let token: string;
    try {
      token = await requestToken(email, password);
    } catch (failure) {
      console.error(failure instanceof Error ? failure.message : failure);
      finish(LOGIN_FAILED);
      return;
    }
    // The marker only once the service holds the token: else the next start would pass the sign-in and
    // act with whatever token was stored before.
    try {
      await command('save_token_local', { token });
    } catch (failure) {
      console.error('Failed to store the token:', failure);
      finish(SIGN_IN_NOT_KEPT);
      return;
    }
    markSignedIn();
    // The button stays busy: the screen is about to leave.
    void navigate(stored.current().shortcuts.length === 0 ? '/tutorial' : '/', { replace: true });
  };

  return (
    <main className="flex h-[80vh] items-center justify-center">
      <Card className="w-full max-w-sm">
        <CardHeader>
          <CardTitle className="text-2xl">Login</CardTitle>
          <CardDescription>Enter your email below to login to your account.</CardDescription>
        </CardHeader>
        <CardContent className="grid gap-4">
          <div className="grid gap-2">
            <Label htmlFor="email">Email</Label>
            <Input
              id="email"
              type="email"
              placeholder="Your email"
              required
              value={email}
              onChange={(event) => setEmail(event.target.value)}
            />
          </div>
          <div className="grid gap-2">
            <Label htmlFor="password">Password</Label>
            <Input
              id="password"
              type="password"
              required
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
          </div>
          {error !== '' && (
            <p role="alert" className="text-sm text-red-300">
              {error}
            </p>
          )}
        </CardContent>
        <CardFooter className="flex-col gap-4">
          {/* Marked disabled rather than disabled, so that the keyboard focus stays on it. */}
          <Button
            className="w-full aria-disabled:cursor-wait aria-disabled:opacity-70"
            aria-disabled={working}
            aria-busy={working}
            onClick={() => void signIn()}
          >
            {working && <LoaderCircle className="animate-spin" aria-hidden="true" />}
            {working ? 'Signing in…' : 'Sign in'}
          </Button>
          <p className="text-center text-xs text-muted-foreground">No account? Go to {siteName} to create one.</p>
        </CardFooter>
      </Card>
    </main>
  );
}
