// A part of the page that fails on its own: a render failure inside it is
// caught there, logged, and shown by the part's own stand-in, while the rest
// of the page goes on. The stand-in may draw the part again.
import { Component, type ErrorInfo, type ReactNode } from 'react';

export interface RenderFailure {
  error: Error;
  /** Draws the part again. */
  retry: () => void;
}

export interface RenderBoundaryProps {
  /** Names the part in the console line of a failure. */
  name: string;
  fallback: (failure: RenderFailure) => ReactNode;
  children?: ReactNode;
}

export class RenderBoundary extends Component<RenderBoundaryProps, { error: Error | null }> {
  override state = { error: null as Error | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: error instanceof Error ? error : new Error(String(error)) };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo) {
    console.error(`[${this.props.name}] Caught rendering error:`, error, info.componentStack);
  }

  private readonly retry = () => this.setState({ error: null });

  override render() {
    return this.state.error ? this.props.fallback({ error: this.state.error, retry: this.retry }) : this.props.children;
  }
}
