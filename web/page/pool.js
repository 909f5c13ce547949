// SPDX-License-Identifier: MIT
// The workers, each with the engine, and the jobs waiting for one. A job is
// a promise; on the way it may hand rows to onItem, one at a time from the
// batches a worker sends, and, when it writes, the
// chunks of a file to onChunk, whose promise the worker waits for before it
// sends the next.

import { ANSWER, JOB, request } from '../shared/protocol.js';

// The error a worker reported, with the browser's name for it.
function workerError({ name, message, path }) {
  const error = new Error(message);
  error.name = name;
  if (path !== undefined) {
    error.path = path;
  }
  return error;
}

export function createPool(source, size, onLost) {
  const url = URL.createObjectURL(new Blob([source], { type: 'text/javascript' }));
  const queue = [];
  const idle = [];
  const running = new Map();
  const counter = { next: 0 };

  function dispatch() {
    while (idle.length > 0 && queue.length > 0) {
      const worker = idle.pop();
      const task = queue.shift();
      task.worker = worker;
      running.set(task.job, task);
      worker.postMessage(request(task.job, task.type, task.args), task.transfer);
      task.held?.forEach(([value, moved]) => worker.postMessage(request(task.job, JOB.ENTRY, value), moved));
      task.held = null;
    }
  }

  function finish(task, settle) {
    running.delete(task.job);
    idle.push(task.worker);
    settle();
    dispatch();
  }

  function receive(worker, { job, answer: kind, value }) {
    const task = running.get(job);
    if (!task) {
      return;
    }
    if (kind === ANSWER.ITEM) {
      value.forEach((row) => task.onItem(row));
    } else if (kind === ANSWER.CHUNK) {
      Promise.resolve(task.onChunk(value)).then(
        () => running.has(job) && worker.postMessage(request(job, JOB.ACK)),
        (error) => {
          // The page could not take the chunk: the worker stops writing.
          running.delete(job);
          worker.terminate();
          spawn().catch(onLost);
          task.reject(error);
        });
    } else if (kind === ANSWER.ERROR) {
      finish(task, () => task.reject(workerError(value)));
    } else if (kind === ANSWER.DONE) {
      finish(task, () => task.resolve(value));
    }
  }

  function spawn() {
    const worker = new Worker(url);
    return new Promise((resolve, reject) => {
      worker.onmessage = ({ data }) => {
        if (data.answer === ANSWER.READY) {
          resolve();
          idle.push(worker);
          dispatch();
        } else if (data.answer === ANSWER.BROKEN) {
          reject(new Error(data.value));
        } else {
          receive(worker, data);
        }
      };
      worker.onerror = (event) => {
        const error = new Error(event.message || 'a worker stopped');
        reject(error);
        // A worker that stops in the middle of a job gives the job up, so
        // that the run still ends, and another takes its place.
        const lost = [...running.values()].filter((task) => task.worker === worker);
        if (lost.length > 0) {
          worker.terminate();
          lost.forEach((task) => {
            running.delete(task.job);
            task.reject(error);
          });
          spawn().catch(onLost);
        }
      };
    });
  }

  const start = () => Promise.all(Array.from({ length: size }, spawn));

  // Queues a job; `held`, an array, when it is sent ENTRY messages while
  // it runs, which keeps those sent before a worker takes it.
  function enqueue(type, args, {
    onItem = () => {}, onChunk = () => {}, first = false, transfer = [],
  }, held = null) {
    let task;
    const done = new Promise((resolve, reject) => {
      counter.next += 1;
      task = {
        job: counter.next, type, args, onItem, onChunk, resolve, reject, transfer, held,
      };
      if (first) {
        queue.unshift(task);
      } else {
        queue.push(task);
      }
      dispatch();
    });
    return { done, task };
  }

  // `transfer` lists the buffers of args that move to the worker.
  const run = (type, args, options = {}) => enqueue(type, args, options).done;

  // A job that is sent ENTRY messages while it runs: { done, send }, done
  // its promise, send(value, transfer) the message and the buffers that
  // move with it; those sent before a worker takes the job wait.
  function stream(type, args, options = {}) {
    const { done, task } = enqueue(type, args, options, []);
    const send = (value, moved = []) => {
      if (task.held) {
        task.held.push([value, moved]);
      } else {
        task.worker.postMessage(request(task.job, JOB.ENTRY, value), moved);
      }
    };
    return { done, send };
  }

  // Drops the waiting jobs of those types and stops the workers that run
  // one, starting others in their place. Their promises never settle.
  function cancel(...types) {
    const kept = queue.filter((task) => !types.includes(task.type));
    queue.length = 0;
    queue.push(...kept);
    for (const task of [...running.values()].filter((t) => types.includes(t.type))) {
      running.delete(task.job);
      task.worker.terminate();
      spawn().catch(onLost);
    }
  }

  return {
    start, run, stream, cancel, size,
  };
}
