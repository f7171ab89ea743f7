// The compact players of media result nodes. Each resolves its source through
// the media resolver in the next task and drops a resolution that arrives after
// its source changed or after it was removed.
import { Maximize2, Minimize2, Pause, Play, Volume2, VolumeX } from 'lucide-react';
import { useEffect, useRef, useState, type SyntheticEvent } from 'react';
import { useTranslation } from 'react-i18next';

import { resolveDisplayUrl } from '../../media';
import { formatClock } from './formatting';
import { ignore } from '../../shell/errors';

interface PlayerCallbacks {
  onTimeUpdate?: (current: number, duration: number) => void;
  onEnded?: () => void;
  onReady?: () => void;
  onError?: () => void;
}

/** The display URL of a source, or the failure; empty while resolving. */
function useResolvedSource(src: string | undefined, mediaType: 'audio' | 'video', onError?: () => void) {
  const [state, setState] = useState<{ url: string; failed: boolean }>({ url: '', failed: false });
  const onErrorRef = useRef(onError);
  onErrorRef.current = onError;
  useEffect(() => {
    let live = true;
    setState({ url: '', failed: false });
    const timer = setTimeout(() => {
      resolveDisplayUrl(src, { mediaType })
        .then((url) => {
          if (!live) return;
          setState({ url, failed: !url });
          if (!url) onErrorRef.current?.();
        })
        .catch(() => {
          if (!live) return;
          setState({ url: '', failed: true });
          onErrorRef.current?.();
        });
    }, 0);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [src, mediaType]);
  return state;
}

/** The element handlers both players share: time, play and pause. */
function playbackHandlers(setTime: (t: number) => void, setPlaying: (p: boolean) => void, onTimeUpdate?: PlayerCallbacks['onTimeUpdate']) {
  return {
    onTimeUpdate: (e: SyntheticEvent<HTMLMediaElement>) => {
      setTime(e.currentTarget.currentTime);
      onTimeUpdate?.(e.currentTarget.currentTime, e.currentTarget.duration);
    },
    onPlay: () => setPlaying(true),
    onPause: () => setPlaying(false),
  };
}

export interface NodeAudioPlayerProps extends PlayerCallbacks {
  src: string | undefined;
  autoPlay?: boolean;
  loop?: boolean;
  muted?: boolean;
  onMetadata?: (duration: number) => void;
}

export function NodeAudioPlayer({ src, autoPlay, loop, muted, onTimeUpdate, onEnded, onReady, onMetadata, onError }: NodeAudioPlayerProps) {
  const { t } = useTranslation();
  const audio = useRef<HTMLAudioElement>(null);
  const { url, failed } = useResolvedSource(src, 'audio', onError);
  const [loading, setLoading] = useState(true);
  const [mediaError, setMediaError] = useState<'load' | 'play' | null>(null);
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [isMuted, setMuted] = useState(!!muted);
  useEffect(() => {
    setLoading(true);
    setMediaError(null);
    setPlaying(false);
    setTime(0);
    setDuration(0);
  }, [src]);
  const error = failed ? 'load' : mediaError;
  const disabled = loading || !!error;
  const toggle = () => {
    const el = audio.current;
    if (!el) return;
    if (el.paused) el.play().catch(() => setMediaError('play'));
    else el.pause();
  };
  return (
    <div className="vz-player vz-player--audio" data-testid="node-audio-player">
      {url ? (
        <audio
          ref={audio}
          src={url}
          preload="metadata"
          autoPlay={autoPlay}
          loop={loop}
          muted={isMuted}
          onLoadedMetadata={(e) => {
            setLoading(false);
            const d = e.currentTarget.duration;
            setDuration(Number.isFinite(d) ? d : 0);
            if (Number.isFinite(d) && d > 0) onMetadata?.(d);
            onReady?.();
          }}
          {...playbackHandlers(setTime, setPlaying, onTimeUpdate)}
          onEnded={() => {
            setPlaying(false);
            onEnded?.();
          }}
          onError={() => {
            setMediaError('load');
            onError?.();
          }}
        />
      ) : null}
      <button type="button" className="vz-player__button nodrag" disabled={disabled} onClick={toggle} aria-label={t(playing ? 'node.audioPlayer.pause' : 'node.audioPlayer.play')}>
        {playing ? <Pause size={14} /> : <Play size={14} />}
      </button>
      <input
        className="vz-player__seek nodrag"
        type="range"
        min={0}
        max={duration || 0}
        step={0.1}
        value={time}
        disabled={!duration}
        onChange={(e) => {
          if (audio.current) audio.current.currentTime = Number(e.target.value);
        }}
      />
      <span className="vz-player__time">
        {formatClock(time)} / {formatClock(duration)}
      </span>
      <button type="button" className="vz-player__button nodrag" onClick={() => setMuted((m) => !m)} aria-label={t(isMuted ? 'node.audioPlayer.unmute' : 'node.audioPlayer.mute')}>
        {isMuted ? <VolumeX size={14} /> : <Volume2 size={14} />}
      </button>
      {error ? (
        <span className="vz-player__error" role="alert">
          {t(error === 'load' ? 'node.audioPlayer.loadFailed' : 'node.audioPlayer.playbackFailed')}
        </span>
      ) : null}
    </div>
  );
}

/** Where a paused video without a poster is shown from: its first frame. */
const firstFrameSeconds = 0.001;

export interface NodeVideoPlayerProps extends PlayerCallbacks {
  src: string | undefined;
  poster?: string;
  autoPlay?: boolean;
  loop?: boolean;
  muted?: boolean;
  onMetadata?: (meta: { duration: number; videoWidth: number; videoHeight: number }) => void;
}

export function NodeVideoPlayer({ src, poster, autoPlay, loop, muted = true, onTimeUpdate, onEnded, onReady, onMetadata, onError }: NodeVideoPlayerProps) {
  const { t } = useTranslation();
  const frame = useRef<HTMLDivElement>(null);
  const video = useRef<HTMLVideoElement>(null);
  const { url, failed } = useResolvedSource(src, 'video', onError);
  const [loading, setLoading] = useState(true);
  const [mediaError, setMediaError] = useState<'load' | 'play' | null>(null);
  const [playing, setPlaying] = useState(false);
  const [time, setTime] = useState(0);
  const [duration, setDuration] = useState(0);
  const [isMuted, setMuted] = useState(muted);
  const [volume, setVolume] = useState(1);
  const [fullScreen, setFullScreen] = useState(false);
  useEffect(() => {
    setLoading(true);
    setMediaError(null);
    setPlaying(false);
  }, [src]);
  useEffect(() => {
    const changed = () => setFullScreen(document.fullscreenElement === frame.current);
    document.addEventListener('fullscreenchange', changed);
    return () => document.removeEventListener('fullscreenchange', changed);
  }, []);
  const error = failed ? 'load' : mediaError;
  const toggle = () => {
    const el = video.current;
    if (!el) return;
    if (el.paused) el.play().catch(() => setMediaError('play'));
    else el.pause();
  };
  const toggleFullScreen = () => {
    if (document.fullscreenElement) void document.exitFullscreen().catch(ignore('the browser may refuse full screen'));
    else void frame.current?.requestFullscreen().catch(ignore('the browser may refuse full screen'));
  };
  return (
    <div ref={frame} className="vz-player vz-player--video" data-testid="node-video-player">
      {url ? (
        <video
          ref={video}
          src={url}
          poster={poster}
          playsInline
          autoPlay={autoPlay}
          loop={loop}
          muted={isMuted}
          preload="metadata"
          data-testid="node-video"
          onLoadedMetadata={(e) => {
            const el = e.currentTarget;
            setDuration(Number.isFinite(el.duration) ? el.duration : 0);
            onMetadata?.({ duration: el.duration, videoWidth: el.videoWidth, videoHeight: el.videoHeight });
            // Metadata alone draws no picture in every web view: without a poster, a seek to the start asks for the first frame.
            if (!poster && !autoPlay && el.paused && el.currentTime === 0) el.currentTime = firstFrameSeconds;
          }}
          onWaiting={() => setLoading(true)}
          onCanPlay={() => {
            setLoading(false);
            onReady?.();
          }}
          {...playbackHandlers(setTime, setPlaying, onTimeUpdate)}
          onEnded={() => onEnded?.()}
          onError={() => {
            setMediaError('load');
            onError?.();
          }}
        />
      ) : null}
      {loading && !error ? <div className="vz-player__spinner" aria-hidden /> : null}
      {error ? (
        <div className="vz-player__cover-error" role="alert">
          {t(error === 'load' ? 'node.videoPlayer.loadFailed' : 'node.videoPlayer.playbackFailed')}
        </div>
      ) : null}
      {!playing && !loading && !error ? (
        <button type="button" className="vz-player__big-play nodrag" onClick={toggle} aria-label={t('node.videoPlayer.playVideo')}>
          <Play size={28} />
        </button>
      ) : null}
      <div className="vz-player__bar">
        <input
          className="vz-player__seek nodrag"
          type="range"
          min={0}
          max={100}
          step={0.1}
          value={duration ? (time / duration) * 100 : 0}
          onChange={(e) => {
            if (video.current && duration) video.current.currentTime = (Number(e.target.value) / 100) * duration;
          }}
        />
        <span className="vz-player__time">
          {formatClock(time)} / {formatClock(duration)}
        </span>
        <button type="button" className="vz-player__button nodrag" onClick={toggle} aria-label={t(playing ? 'node.videoPlayer.pause' : 'node.videoPlayer.play')}>
          {playing ? <Pause size={14} /> : <Play size={14} />}
        </button>
        <button type="button" className="vz-player__button nodrag" onClick={() => setMuted((m) => !m)} aria-label={t(isMuted ? 'node.videoPlayer.unmute' : 'node.videoPlayer.mute')}>
          {isMuted ? <VolumeX size={14} /> : <Volume2 size={14} />}
        </button>
        <input
          className="vz-player__volume nodrag"
          type="range"
          min={0}
          max={1}
          step={0.01}
          value={isMuted ? 0 : volume}
          onChange={(e) => {
            const next = Number(e.target.value);
            setVolume(next);
            setMuted(next === 0);
            if (video.current) video.current.volume = next;
          }}
        />
        <button type="button" className="vz-player__button nodrag" onClick={toggleFullScreen} aria-label={t(fullScreen ? 'node.videoPlayer.exitFullscreen' : 'node.videoPlayer.fullscreen')}>
          {fullScreen ? <Minimize2 size={14} /> : <Maximize2 size={14} />}
        </button>
      </div>
    </div>
  );
}
